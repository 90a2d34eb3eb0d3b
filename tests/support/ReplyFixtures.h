#pragma once

#include <string>

namespace varnel::test {

// The body of a reply fixture in tests/fixtures/elasticsearch, byte for byte. Throws
// std::runtime_error naming the file when it cannot be read, so a renamed fixture fails its
// test instead of serving an empty body.
std::string replyFixture(const std::string& name);

}  // namespace varnel::test
