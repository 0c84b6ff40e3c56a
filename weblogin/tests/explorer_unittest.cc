// Copyright the Velmora authors.
// Which failed loads of the login view end the login.

#include "weblogin/explorer.h"

#include <gtest/gtest.h>

namespace weblogin {
namespace {

TEST(ExplorerTest, LoadFailuresThatEndTheLogin) {
  struct Case {
    GQuark domain;
    int code;
    bool page_shown;
    bool ends;
  };
  const Case cases[] = {
      // A newer navigation took over: the view goes on with it.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false, false},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, true, false},
      // A download: the page shown stays, but with none shown the window would stay blank.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, true,
       false},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false,
       true},
      // Nothing to show, whatever was shown before.
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, true, true},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, false, true},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false, true},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, true, true},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true, true},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, false, true},  // only the view's own cancel is benign
  };
  for (const Case& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "failed");
    EXPECT_EQ(LoadFailureEndsLogin(error, c.page_shown), c.ends)
        << g_quark_to_string(c.domain) << " " << c.code << " shown " << c.page_shown;
    g_error_free(error);
  }
  EXPECT_FALSE(LoadFailureEndsLogin(nullptr, false));
}

TEST(ExplorerTest, BlankPageInPlaceOfTheAddressAskedFor) {
  EXPECT_TRUE(BlankedByTheView("http://127.0.0.1:1/login", "about:blank"));
  EXPECT_FALSE(BlankedByTheView("about:blank", "about:blank"));  // a page that asked for it
  EXPECT_FALSE(BlankedByTheView("", "about:blank"));
  EXPECT_FALSE(BlankedByTheView("http://h/login", "http://h/login"));
  EXPECT_FALSE(BlankedByTheView("http://h/login", "http://h/next"));  // redirected
}

}  // namespace
}  // namespace weblogin
