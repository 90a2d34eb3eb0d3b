// Runs bridge operations from JSON lines on standard input, one compact JSON reply line
// per call, in order, in one process (a current connection lives across lines).
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "backend/bridge/Operations.h"
#include "backend/common/BuildInfo.h"
#include "backend/common/JsonText.h"
#include "backend/config/AppConfig.h"
#include "backend/config/KeychainCredentialStore.h"
#include "backend/http/ReplyDecoding.h"
#include "backend/service/ESService.h"
#include "backend/system/Update.h"

namespace {

void printUsage(const varnel::bridge::Registry& registry) {
    std::cout << "Usage: varnel-call [--credential-service NAME] < requests.jsonl\n\n"
                 "Reads one JSON object per line:\n"
                 "  {\"group\":\"config\",\"service\":\"AppConfig\",\"op\":\"GetConfig\",\"args\":[]}\n"
                 "and prints one line per call: {\"result\":...} or {\"error\":\"...\"}.\n"
                 "Uses the settings folder ~/.varnel and the platform credential store.\n"
                 "Diagnostics of the services go to standard error.\n\n"
                 "Options:\n"
                 "  --credential-service NAME  keep passwords under the credential-store service NAME\n"
                 "                             instead of \""
              << varnel::build::kAppName
              << "\", the program's own\n"
                 "  -h, --help                 print this text\n\nOperations:\n";
    for (const auto& op : registry.operations()) {
        std::cout << "  " << op.group << " " << op.service << " " << op.operation << " (" << op.arity
                  << (op.arity == 1 ? " argument)\n" : " arguments)\n");
    }
}

varnel::bridge::Reply runLine(const varnel::bridge::Registry& registry, const std::string& line) {
    varnel::bridge::Reply reply;
    // The registry copies and encodes values recursively: a line nested deep enough would
    // exhaust the stack.
    if (!varnel::http::jsonNestingWithinLimit(line)) {
        reply.error = "invalid request: nested deeper than " + std::to_string(varnel::http::kMaxJsonNesting) +
                      " levels";
        return reply;
    }
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        reply.error = "invalid request: expected one JSON object per line";
        return reply;
    }
    auto text = [&](const char* key) -> std::string {
        auto it = request.find(key);
        return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto args = request.contains("args") ? request["args"] : nlohmann::json::array();
    return registry.call(text("group"), text("service"), text("op"), args);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);  // the credential store's jobs need one

    // Replies own standard output; anything a service prints goes to standard error.
    int replies = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::FILE* out = ::fdopen(replies, "w");
    if (out == nullptr) {
        std::perror("varnel-call");
        return 1;
    }

    bool help = false;
    std::string credentialService = varnel::build::kAppName;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--credential-service") {
            if (i + 1 == argc || *argv[i + 1] == '\0') {
                std::cerr << "varnel-call: --credential-service needs a service name (see --help)\n";
                return 2;
            }
            credentialService = argv[++i];
        } else {
            std::cerr << "varnel-call: unknown option " << arg << " (see --help)\n";
            return 2;
        }
    }

    varnel::bridge::Services services;
    services.appConfig = std::make_shared<varnel::AppConfig>(
        std::make_shared<varnel::KeychainCredentialStore>(credentialService));
    services.update = std::make_shared<varnel::Update>();
    services.esService = varnel::NewESService();
    auto registry = varnel::bridge::makeRegistry(services);

    if (help) {
        std::cout.flush();
        ::dup2(replies, STDOUT_FILENO);
        printUsage(*registry);
        return 0;
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        const varnel::bridge::Reply reply = runLine(*registry, line);
        if (reply.ok() && !reply.resultText.empty()) {
            // Written around the result's text, which may be the largest thing in the process.
            std::fputs("{\"result\":", out);
            std::fwrite(reply.resultText.data(), 1, reply.resultText.size(), out);
            std::fputs("}\n", out);
        } else {
            const std::string text = varnel::jsonText(reply.toJson()) + "\n";
            std::fwrite(text.data(), 1, text.size(), out);
        }
        std::fflush(out);
    }
    std::fclose(out);
    return 0;
}
