// The error report mail: one MIME message of header lines and Base64 attachments, handed to libcurl
// line by line and sent over SMTP with TLS required.
//
//   Base64Encode            standard Base64 (RFC 4648 alphabet, "=" fill, no line breaks)
//   CReportMail             the message being built and sent
//   ReadReportMailSettings  the server, recipient, sender and time-out, from the registry
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::string Base64Encode(const void* bytes, size_t count);

// REG_SZ values under HKLM "Software\Quenvardis", read at sending. A missing or empty value gives the
// default; a server that is not smtp:// or smtps://, or a time-out outside 1..600 seconds, gives one
// log line and the default.
struct ReportMailSettings {
  std::string server = "smtp://mail.lumivale.example:587";   // "ReportMailServer"
  std::string recipient = "crash-reports@lumivale.example";  // "ReportMailRecipient"
  std::string senderDomain = "lumivale.example";             // "ReportMailSenderDomain"
  std::string senderName = "Lumivale 3D Screensaver";        // "ReportMailSenderName"
  long timeoutSeconds = 120;                                 // "ReportMailTimeout"
};
ReportMailSettings ReadReportMailSettings();

class CReportMail {
public:
  struct Attachment {
    std::string name;                // the file name shown in the mail
    std::vector<std::string> lines;  // 72 Base64 characters (the last piece shorter) and CR LF each
  };

  CReportMail() = default;
  ~CReportMail();
  CReportMail(const CReportMail&) = delete;
  CReportMail& operator=(const CReportMail&) = delete;

  void AddRecipient(const std::string& address);
  void SetSender(const std::string& address, const std::string& displayName);
  void SetSubject(const std::string& text);
  // Leaves the mail unchanged when the file cannot be read; an empty name takes the path's last part.
  void AddAttachment(const std::string& path, const std::string& name);
  // Sends to the configured server; every failure is silent (verbose output goes to standard error).
  void Send();

  // The body after the header lines; runs once, from the first read.
  void BuildBody();
  // libcurl's read callback: one whole element of m_lines per call, 0 at the end.
  static size_t ReadCallback(char* buffer, size_t size, size_t count, void* userData);

  void* m_hCurl = nullptr;
  std::string m_strRecipient;
  std::vector<std::string> m_lines;
  std::vector<Attachment> m_attachments;
  int m_nNextLine = 0;
  bool m_bBuilt = false;
};
