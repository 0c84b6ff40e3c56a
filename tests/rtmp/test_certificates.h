// Copyright the Velmora authors.
// TestCertificates: a test authority and the server certificates a TLS front presents, made with
// certtool (gnutls-bin) at test time in a temporary folder: "right" (issued by the authority for
// 127.0.0.1), "other_name" (for another name), "expired", and "untrusted" (for 127.0.0.1 from an
// authority nobody trusts). ECDSA keys: made in moments even on a loaded machine.

#ifndef TESTS_RTMP_TEST_CERTIFICATES_H_
#define TESTS_RTMP_TEST_CERTIFICATES_H_

#include <string>

struct TestCertificates {
  std::string folder;
  std::string ca;  // the trusted authority's certificate, the publisher's CA file
  std::string failure;

  // True when certtool is installed.
  static bool Available();

  std::string Certificate(const std::string& name) const { return folder + "/" + name + ".pem"; }
  std::string Key(const std::string& name) const { return folder + "/" + name + ".key"; }

  // Makes them all; false with the reason in |failure|.
  bool Make();
  // Removes the folder.
  void Remove();

 private:
  bool Tool(const std::string& name, const std::string& template_text, const std::string& args);
  bool Authority(const std::string& name);
  bool Server(const std::string& name, const std::string& issuer, const std::string& extra);
};

#endif  // TESTS_RTMP_TEST_CERTIFICATES_H_
