#include "frontend/helpers/ReplyFailure.h"

#include "backend/bridge/Registry.h"

namespace varnel::frontend {

QString replyFailure(const bridge::Reply& reply) {
    if (!reply.ok()) {
        return QString::fromStdString(*reply.error);
    }
    if (!reply.result.is_object()) {
        return QStringLiteral("服务返回了无法识别的结果");
    }
    const auto err = reply.result.find("err");
    if (err == reply.result.end() || err->is_null()) {
        return {};
    }
    // By reference: an error body can be megabytes; the conversion is the one copy it needs.
    return err->is_string() ? QString::fromStdString(err->get_ref<const std::string&>())
                            : QStringLiteral("服务返回了无法识别的结果");
}

}  // namespace varnel::frontend
