// The text of an input binding, as the input settings page shows it.
#pragma once
#include "core/input_devices.h"

// The binding as Shift-JIS text in a new 30-byte zeroed buffer (free with free()): a key's
// name from the message table (or "キー" and its code), "なし", or a controller's axis or button.
void DescribeBinding(const InputBinding& binding, char** text);
