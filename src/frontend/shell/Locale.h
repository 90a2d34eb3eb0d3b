#pragma once

namespace varnel::frontend {

// The interface's built-in words (context menus, standard buttons, number and date formats)
// are Chinese (zh-CN) whatever the system locale and the stored language say. Returns
// whether Qt's own Chinese translations were found; without them those words stay English.
bool installChineseLocale();

}  // namespace varnel::frontend
