// The system part of the Windows platform as this program uses it.
#pragma once
#include "platform/base/clock.h"
#include "platform/base/messages.h"
#include "platform/base/sync.h"
#include "platform/base/system.h"
#include "platform/base/text_encoding.h"
#include "platform/base/types.h"
