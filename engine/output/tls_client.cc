// Copyright the Velmora authors.

#include "engine/output/tls_client.h"

#include <arpa/inet.h>

#include "base/input_file.h"

namespace {

// TLS 1.2 and 1.3 only, GnuTLS's normal cipher choice otherwise.
constexpr char kPriorities[] = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

bool IsIpAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// Why the certificate check failed, in words for the log.
std::string VerifyFailure(gnutls_session_t session, const std::string& host) {
  // The verify status is a bit set, so several causes can hold at once. For example, expired plus
  // revoked gives "the server's certificate has expired; the server's certificate is revoked",
  // joined by add in the order of the checks below.
  const unsigned int status = gnutls_session_get_verify_cert_status(session);
  std::string why;
  auto add = [&](const std::string& words) { why += (why.empty() ? "" : "; ") + words; };
  if (status & GNUTLS_CERT_UNEXPECTED_OWNER)
    add("the server's certificate does not match the host " + host);
  if (status & GNUTLS_CERT_EXPIRED)
    add("the server's certificate has expired");
  if (status & GNUTLS_CERT_NOT_ACTIVATED)
    add("the server's certificate is not valid yet");
  if (status & (GNUTLS_CERT_SIGNER_NOT_FOUND | GNUTLS_CERT_SIGNER_NOT_CA))
    add("the server's certificate is not trusted: its issuer is not a known authority");
  if (status & GNUTLS_CERT_REVOKED)
    add("the server's certificate is revoked");
  // When no named bit is set, GnuTLS's own text for the status is used and freed with gnutls_free.
  // When printing fails, a bare refusal is used, so the result is never empty.
  if (why.empty()) {
    gnutls_datum_t text{nullptr, 0};
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &text, 0) == 0) {
      add(std::string("the server's certificate is refused: ") +
          reinterpret_cast<const char*>(text.data));
      gnutls_free(text.data);
    } else {
      add("the server's certificate is refused");
    }
  }
  return why;
}

}  // namespace

TlsClient::~TlsClient() {
  if (credentials_)
    gnutls_certificate_free_credentials(credentials_);
}

gnutls_session_t TlsClient::Connect(int fd,
                                    const std::string& host,
                                    const std::string& ca_file,
                                    std::string* failure) {
  // Credentials from an earlier call are freed first, which is why that call's session must
  // already be ended.
  if (credentials_) {
    gnutls_certificate_free_credentials(credentials_);
    credentials_ = nullptr;
  }
  // Resetting to null on failure keeps the destructor and the next Connect from freeing a pointer
  // that was never allocated.
  if (gnutls_certificate_allocate_credentials(&credentials_) != GNUTLS_E_SUCCESS) {
    credentials_ = nullptr;
    *failure = "TLS: out of memory";
    return nullptr;
  }
  if (ca_file.empty()) {
    // A count of zero, meaning nothing loaded, and a negative error code are both refusals. On
    // this and every later early return, credentials_ stays allocated until the destructor or the
    // next Connect frees it.
    if (gnutls_certificate_set_x509_system_trust(credentials_) <= 0) {
      *failure = "TLS: the system's certificate store holds no authority";
      return nullptr;
    }
  } else {
    // Read through the checked opener (a FIFO or a huge file is refused), then handed over.
    std::string why;
    std::string pem;
    // A file larger than kMaxCaFileBytes is refused by Open, and the reason goes into why.
    auto file = base::CInputFile::Open(ca_file, kMaxCaFileBytes, &why);
    if (!file || !file->ReadAll(&pem, &why)) {
      *failure = "TLS: the CA file " + ca_file + " cannot be read: " + why;
      return nullptr;
    }
    gnutls_datum_t data{reinterpret_cast<unsigned char*>(pem.data()),
                        static_cast<unsigned int>(pem.size())};
    // As in the system-store branch, a result of zero or below means no certificate was loaded
    // from the bundle.
    if (gnutls_certificate_set_x509_trust_mem(credentials_, &data, GNUTLS_X509_FMT_PEM) <= 0) {
      *failure = "TLS: the CA file " + ca_file + " holds no PEM certificate";
      return nullptr;
    }
  }

  gnutls_session_t session = nullptr;
  if (gnutls_init(&session, GNUTLS_CLIENT) != GNUTLS_E_SUCCESS) {
    *failure = "TLS: out of memory";
    return nullptr;
  }
  int result = gnutls_priority_set_direct(session, kPriorities, nullptr);
  if (result == GNUTLS_E_SUCCESS)
    result = gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials_);
  // Server name indication is for names only; an address is still checked against the
  // certificate's IP address entries.
  if (result == GNUTLS_E_SUCCESS && !IsIpAddress(host))
    result = gnutls_server_name_set(session, GNUTLS_NAME_DNS, host.data(), host.size());
  if (result != GNUTLS_E_SUCCESS) {
    *failure = std::string("TLS: ") + gnutls_strerror(result);
    gnutls_deinit(session);
    return nullptr;
  }
  // With the host set here, the handshake itself checks the chain and the name. A bad certificate
  // therefore ends the handshake with GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR, and no session is
  // returned.
  gnutls_session_set_verify_cert(session, host.c_str(), 0);
  gnutls_transport_set_int(session, fd);
  gnutls_handshake_set_timeout(session, kHandshakeTimeoutMs);
  // Non-fatal results such as GNUTLS_E_AGAIN or GNUTLS_E_INTERRUPTED repeat the handshake. Any
  // fatal error, or the timeout set above, ends the loop.
  do {
    result = gnutls_handshake(session);
  } while (result < 0 && gnutls_error_is_fatal(result) == 0);
  if (result < 0) {
    *failure = result == GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR
                   ? VerifyFailure(session, host)
                   : std::string("the TLS handshake failed: ") + gnutls_strerror(result);
    gnutls_deinit(session);
    return nullptr;
  }
  // From here the caller owns the session and must end it before this TlsClient is destroyed.
  return session;
}
