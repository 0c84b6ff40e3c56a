// Copyright the Velmora authors.

#include "tests/rtmp/test_certificates.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/testing/media_probe.h"

// Certificates are made only with certtool at this fixed path, so callers can skip when it is
// missing.
bool TestCertificates::Available() {
  return access("/usr/bin/certtool", X_OK) == 0;
}

bool TestCertificates::Make() {
  std::string pattern = ::testing::TempDir() + "velmora_certs_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder made.
  if (!mkdtemp(pattern.data())) {
    failure = "no temporary folder";
    return false;
  }
  folder = pattern;
  ca = Certificate("ca");
  return Authority("ca") && Authority("stranger") &&
         Server("right", "ca", "ip_address = \"127.0.0.1\"\n") &&
         Server("other_name", "ca", "dns_name = \"other.example\"\n") &&
         Server("expired", "ca",
                "ip_address = \"127.0.0.1\"\n"
                "activation_date = \"2020-01-01 00:00:00 UTC\"\n"
                "expiration_date = \"2020-02-01 00:00:00 UTC\"\n") &&
         Server("untrusted", "stranger", "ip_address = \"127.0.0.1\"\n");
}

// Deletes the folder with all its files, ignoring errors.
void TestCertificates::Remove() {
  std::error_code ignored;
  if (!folder.empty())
    std::filesystem::remove_all(folder, ignored);
}

bool TestCertificates::Tool(const std::string& name,
                            const std::string& template_text,
                            const std::string& args) {
  const std::string template_path = folder + "/" + name + ".cfg";
  if (FILE* out = std::fopen(template_path.c_str(), "w")) {
    std::fputs(template_text.c_str(), out);
    std::fclose(out);
  }
  int status = 0;
  // Creates an ECDSA key, then the certificate; && skips the second step if the first fails, and
  // 2>&1 sends error text into output for failure.
  const std::string output = media_probe::Run(
      "certtool --generate-privkey --key-type ecdsa --outfile '" + Key(name) +
          "' 2>&1 && certtool " + args + " --load-privkey '" + Key(name) + "' --template '" +
          template_path + "' --outfile '" + Certificate(name) + "' 2>&1",
      &status);
  if (status != 0)
    failure = "certtool failed for " + name + ": " + output;
  return status == 0;
}

bool TestCertificates::Authority(const std::string& name) {
  return Tool(name, "cn = \"Velmora test " + name + "\"\nca\ncert_signing_key\n",
              "--generate-self-signed");
}

bool TestCertificates::Server(const std::string& name,
                              const std::string& issuer,
                              const std::string& extra) {
  // The issuer's key and certificate must already exist, so each authority is made before the
  // servers it signs.
  return Tool(name, "cn = \"" + name + "\"\ntls_www_server\n" + extra,
              "--generate-certificate --load-ca-certificate '" + Certificate(issuer) +
                  "' --load-ca-privkey '" + Key(issuer) + "'");
}
