// One libcurl easy handle with this system's network rules, for every transfer it makes (WinINet
// requests, the report mail): libcurl's one-time set-up, certificate and host verification on, the
// trust of $LUMIVALE_CA_FILE (a PEM bundle used with the system's roots) and, under
// $LUMIVALE_NET_LOOPBACK_ONLY, no host and no socket outside this machine.
#pragma once

namespace platform {

// A new easy handle (a CURL*; free it with curl_easy_cleanup) with the rules set for `url`, or null:
// with `*refused` true when the loopback-only switch refuses the URL's host, false when libcurl
// could not start.
void* NewTrustedCurlHandle(const char* url, bool* refused);

}  // namespace platform
