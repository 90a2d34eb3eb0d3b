#include "ReplyFixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnel::test {

std::string replyFixture(const std::string& name) {
    const std::string path = std::string(VARNEL_REPLY_FIXTURES) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in || body.str().empty()) {
        throw std::runtime_error("cannot read the reply fixture " + path);
    }
    return body.str();
}

}  // namespace varnel::test
