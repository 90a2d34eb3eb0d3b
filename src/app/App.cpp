#include "app/App.h"

#include "backend/common/Diagnostics.h"

namespace varnel {

void App::Start(std::shared_ptr<const AppContext> context) {
    ctx_ = std::move(context);
    diag::line("窗口已创建，接下来运行界面的启动代码：后端的初始化必须在此之前全部完成");
}

void App::domReady() {
    diag::line("===最后一步，页面即将显示……可以执行后端异步任务===");
}

bool App::beforeClose() {
    return false;
}

void App::shutdown() {}

}  // namespace varnel
