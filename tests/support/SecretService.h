#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

// For tests that need the platform credential store: scripts/test runs them inside a
// private D-Bus session with an unlocked gnome-keyring. Elsewhere they are skipped, in CI
// they fail.
#define VARNEL_REQUIRE_SECRET_SERVICE()                                                      \
    do {                                                                                     \
        if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {                            \
            if (std::getenv("CI") != nullptr) {                                              \
                FAIL() << "no D-Bus session: run the tests through scripts/test";            \
            }                                                                                \
            GTEST_SKIP() << "no D-Bus session with a Secret Service (scripts/test has one)"; \
        }                                                                                    \
    } while (false)
