#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace varnel::test {

// The credential-store service every test writes to, never the program's own: even on a
// private keyring a test's entries are told apart from saved connections.
inline constexpr const char* kTestCredentialService = "Varnel-test";

// Empty when the session bus is the private one that tests/support/run-isolated started for
// this CTest entry (it names it in VARNEL_PRIVATE_BUS); otherwise why a Secret Service test
// must not run: any other bus may be a user's, whose saved passwords it would overwrite.
inline std::string privateSecretServiceProblem() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* privateBus = std::getenv("VARNEL_PRIVATE_BUS");
    if (privateBus == nullptr || *privateBus == '\0') {
        return "refusing to use a Secret Service outside tests/support/run-isolated --secret-service: "
               "the session bus may be a user's (run the test through ctest)";
    }
    if (bus == nullptr || std::strcmp(bus, privateBus) != 0) {
        return "refusing to use a Secret Service: DBUS_SESSION_BUS_ADDRESS is not the private bus "
               "named in VARNEL_PRIVATE_BUS (run the test through ctest)";
    }
    return {};
}

}  // namespace varnel::test

// Fails (never skips) the test unless it runs on its private bus, so that a test started by
// hand in a desktop session cannot reach the user's keyring.
#define VARNEL_REQUIRE_SECRET_SERVICE()                                                                    \
    do {                                                                                                   \
        if (const std::string problem = ::varnel::test::privateSecretServiceProblem(); !problem.empty()) { \
            FAIL() << problem;                                                                             \
        }                                                                                                  \
    } while (false)
