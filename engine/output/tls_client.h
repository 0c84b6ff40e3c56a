// Copyright the Velmora authors.
// TlsClient: the TLS side of an rtmps link, on GnuTLS. Over a connected TCP socket it makes a
// client session that accepts only TLS 1.2 or newer and a server whose certificate chains to the
// trusted authorities (the system's store, or the PEM bundle the host named) and is issued for
// the host the address names (SNI is sent for a host name). A failed check ends the handshake:
// the caller refuses the URL; nothing is ever sent in the clear in its place.
//
// Ownership: the credentials live in the TlsClient; the session is handed to whoever then reads
// and writes through it (librtmp, which ends it with gnutls_bye and gnutls_deinit when the link
// closes), and must be ended before the TlsClient is destroyed. One thread at a time.

#ifndef ENGINE_OUTPUT_TLS_CLIENT_H_
#define ENGINE_OUTPUT_TLS_CLIENT_H_

#include <gnutls/gnutls.h>

#include <cstdint>
#include <string>

class TlsClient {
 public:
  // Longest a handshake may take before it fails.
  static constexpr int kHandshakeTimeoutMs = 10000;
  // A CA bundle larger than this is not one (the system's whole store is about 200 KiB).
  static constexpr uint64_t kMaxCaFileBytes = 4 * 1024 * 1024;

  TlsClient() = default;
  ~TlsClient();  // frees the credentials; the session must have been ended already
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // A session over the connected socket |fd|, handshaken and checked for |host| against
  // |ca_file| (a PEM bundle; empty: the system's store). Null with the reason in |*failure|
  // ("the server's certificate is not trusted: ...", "... does not match the host ...",
  // "... has expired", the handshake's own error). Replaces the credentials of an earlier call,
  // whose session must have been ended.
  gnutls_session_t Connect(int fd,
                           const std::string& host,
                           const std::string& ca_file,
                           std::string* failure);

 private:
  gnutls_certificate_credentials_t credentials_ = nullptr;
};

#endif  // ENGINE_OUTPUT_TLS_CLIENT_H_
