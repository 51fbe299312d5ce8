#pragma once
// The Caps Lock, Num Lock and Scroll Lock states for the status bar's key
// indicators, read from the keyboard lamps the kernel lists under
// /sys/class/leds ("input3::capslock" and the like): a lock counts as on
// when any keyboard shows its lamp lit. Without such lamps (a remote or
// virtual display) every lock reads off. Pure file reads, any thread.

#include <QString>

namespace kb70::gui {

struct LockKeyStates {
    bool caps = false;
    bool num = false;
    bool scroll = false;
    friend bool operator==(const LockKeyStates&, const LockKeyStates&) = default;
};

// `folder` is the lamp folder (tests pass their own).
LockKeyStates ReadLockKeys(const QString& folder = QStringLiteral("/sys/class/leds"));

}  // namespace kb70::gui
