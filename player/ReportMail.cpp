// The error report mail.
//
//   1. Base64Encode
//   2. the mail settings
//   3. CReportMail: header lines, attachments, the body, the read callback
//   4. Send
#include "player/ReportMail.h"

#include "engine/core/Log.h"
#include "engine/core/SystemHelpers.h"

#include <lumivale/net_trust.h>
#include <lumivale/paths.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The core of the multipart boundary; BuildBody wraps it in "==" on both sides.
const char kBoundary[] = "cd42448edf10bca4640bc7d6365e1961";
const char kCrLf[] = "\r\n";
// Characters per encoded line in an attachment, before the CR LF.
const size_t kBase64LineLength = 72;

}  // namespace

// ---- 1. Base64Encode ----

std::string Base64Encode(const void* bytes, size_t count) {
  // Encodes in groups of three bytes into four characters. A 2-byte tail "Ma" gives group
  // 0x4D6100, indices 19, 22, 4 and then a fill, i.e. "TWE=". A 1-byte tail "M" gives "TQ==".
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  std::string out;
  // Reserves the exact output size, e.g. 5 bytes gives (5+2)/3*4 = 8 characters.
  out.reserve((count + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const unsigned group = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 63];
  }
  if (i < count) {
    const bool two = count - i == 2;
    const unsigned group = unsigned(in[i]) << 16 | (two ? unsigned(in[i + 1]) << 8 : 0u);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    // With one leftover byte the third character is also "=", so two fill characters end the
    // output.
    out += two ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// ---- 2. the mail settings ----

namespace {

// A missing or empty value, or a failed read, leaves the default in `value` untouched.
void ReadSetting(const char* name, std::string& value) {
  std::string text;
  RegReadString(HKEY_LOCAL_MACHINE, kQuenvardisKey, name, text, true);
  if (!text.empty()) value = text;
}

void RejectSetting(const char* name, const std::string& bad, const std::string& fallback) {
  LogMessage("Bad report mail setting %s \"%s\", using \"%s\"\n", name, bad.c_str(), fallback.c_str());
}

}  // namespace

// `defaults` is a fresh copy used to restore any rejected value. The server scheme is checked
// case-insensitively, while recipient, sender domain and sender name are taken as read.
ReportMailSettings ReadReportMailSettings() {
  ReportMailSettings settings;
  const ReportMailSettings defaults;
  ReadSetting("ReportMailServer", settings.server);
  if (strncasecmp(settings.server.c_str(), "smtp://", 7) != 0 && strncasecmp(settings.server.c_str(), "smtps://", 8) != 0) {
    RejectSetting("ReportMailServer", settings.server, defaults.server);
    settings.server = defaults.server;
  }
  ReadSetting("ReportMailRecipient", settings.recipient);
  ReadSetting("ReportMailSenderDomain", settings.senderDomain);
  ReadSetting("ReportMailSenderName", settings.senderName);
  std::string timeout;
  ReadSetting("ReportMailTimeout", timeout);
  if (!timeout.empty()) {
    char* end = nullptr;
    const long seconds = std::strtol(timeout.c_str(), &end, 10);
    // The whole string must parse as a base-10 number. For example, "90" is accepted, "90s" is
    // rejected because `end` points at 's', and "0" or "601" fall outside 1..600.
    if (end == timeout.c_str() || *end != '\0' || seconds < 1 || seconds > 600)
      RejectSetting("ReportMailTimeout", timeout, std::to_string(defaults.timeoutSeconds));
    else
      settings.timeoutSeconds = seconds;
  }
  return settings;
}

// ---- 3. CReportMail ----

CReportMail::~CReportMail() {
  // Reached only when Send did not already clean up and null the handle.
  if (m_hCurl) curl_easy_cleanup(static_cast<CURL*>(m_hCurl));
}

// Each call adds a To: line, but m_strRecipient keeps only the last address. That address is the
// only one libcurl gets as the envelope recipient.
void CReportMail::AddRecipient(const std::string& address) {
  m_lines.push_back("To: <" + address + ">" + kCrLf);
  m_strRecipient = address;
}

void CReportMail::SetSender(const std::string& address, const std::string& displayName) {
  m_lines.push_back("From: " + displayName + " <" + address + ">" + kCrLf);
}

void CReportMail::SetSubject(const std::string& text) { m_lines.push_back("Subject: " + text + kCrLf); }

// The size comes from seeking to the end; a negative ftell gives an empty attachment, which
// encodes to no lines.
void CReportMail::AddAttachment(const std::string& path, const std::string& name) {
  FILE* file = std::fopen(platform::MapPath(path.c_str()).c_str(), "rb");
  if (!file) return;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  std::vector<unsigned char> content(size > 0 ? size_t(size) : 0, 0);
  if (!content.empty()) {
    const size_t read = std::fread(content.data(), 1, content.size(), file);
    (void)read;  // a short read leaves the zero fill, as the buffer was cleared
  }
  std::fclose(file);

  Attachment attachment;
  const std::string text = Base64Encode(content.data(), content.size());
  // Splits the encoded text, e.g. a 100-byte file gives 136 characters, sent as lines of 72 and
  // 64.
  for (size_t at = 0; at < text.size(); at += kBase64LineLength)
    attachment.lines.push_back(text.substr(at, kBase64LineLength) + kCrLf);
  attachment.name = name;
  if (attachment.name.empty()) {
    const size_t slash = path.find_last_of('\\');
    attachment.name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  m_attachments.push_back(std::move(attachment));
}

// A single attachment gets no multipart header, so its Content-Type lines join the message headers
// directly. No attachments adds nothing at all.
void CReportMail::BuildBody() {
  const std::string boundary = std::string("==") + kBoundary + "==";
  const bool multipart = m_attachments.size() > 1;
  if (multipart) {
    m_lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"" + kCrLf);
    m_lines.push_back(kCrLf);
  }
  for (const Attachment& attachment : m_attachments) {
    if (multipart) m_lines.push_back("--" + boundary + kCrLf);
    m_lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name + "\"" + kCrLf);
    m_lines.push_back(std::string("Content-Transfer-Encoding: base64") + kCrLf);
    // The doubled CR LF ends the part's header block before the Base64 lines.
    m_lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name + "\"" + kCrLf + kCrLf);
    m_lines.insert(m_lines.end(), attachment.lines.begin(), attachment.lines.end());
    m_lines.push_back(std::string(kCrLf) + kCrLf);
  }
  if (multipart) m_lines.push_back("--" + boundary + "--" + kCrLf);
  m_bBuilt = true;
}

// The body is built on the first read, so recipients, sender, subject and attachments must all be
// set before Send. m_nNextLine walks m_lines, one element per call.
size_t CReportMail::ReadCallback(char* buffer, size_t size, size_t count, void* userData) {
  CReportMail* mail = static_cast<CReportMail*>(userData);
  // With no room there is nothing to copy; 0 is the same value that ends the upload.
  if (size == 0 || count == 0) return 0;
  if (!mail->m_bBuilt) mail->BuildBody();
  if (mail->m_nNextLine >= int(mail->m_lines.size())) return 0;
  const std::string& line = mail->m_lines[size_t(mail->m_nNextLine)];
  // An element longer than libcurl's space goes over in pieces (never the case for this mail).
  const size_t room = size * count;
  if (line.size() > room) {
    std::memcpy(buffer, line.data(), room);
    // The unsent rest replaces the element, so the next call continues from the same index.
    mail->m_lines[size_t(mail->m_nNextLine)] = line.substr(room);
    return room;
  }
  std::memcpy(buffer, line.data(), line.size());
  ++mail->m_nNextLine;
  return line.size();
}

// ---- 4. Send ----

void CReportMail::Send() {
  // The settings are read afresh at every Send.
  const ReportMailSettings settings = ReadReportMailSettings();
  if (!m_hCurl) {
    bool refused = false;
    m_hCurl = platform::NewTrustedCurlHandle(settings.server.c_str(), &refused);
    // Without a handle Send ends without sending anything.
    if (!m_hCurl) return;
  }
  CURL* curl = static_cast<CURL*>(m_hCurl);
  curl_slist* recipients = curl_slist_append(nullptr, m_strRecipient.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, settings.server.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, m_strRecipient.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CReportMail::ReadCallback);
  curl_easy_setopt(curl, CURLOPT_READDATA, this);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  // The log and the dump never travel in the clear, and a dead server cannot hold the process.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
  // The connect time-out is capped at 30 s. For example, 120 gives 30 s to connect and 120 s
  // overall, while 10 gives 10 s for both.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, std::min(30L, settings.timeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, settings.timeoutSeconds);
  // Time-outs by polling, not by SIGALRM: that signal is the crash path's watchdog.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The transfer result is ignored. The handle is cleaned up and nulled, so the destructor skips
  // it and a later Send makes a new one.
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  m_hCurl = nullptr;
  // Freed only after the handle that referred to it is cleaned up.
  curl_slist_free_all(recipients);
}
