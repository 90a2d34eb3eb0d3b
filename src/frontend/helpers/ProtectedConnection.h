#pragma once

#include <QString>

namespace varnel::frontend {

class EventBus;

// Whether the connection selected last is protected (read-only): its write actions stay
// disabled, with protectedActionTip() as their tooltip. False before any selection.
bool currentConnectionProtected(const EventBus* bus);

QString protectedActionTip();

}  // namespace varnel::frontend
