// The COM base interface the graphics objects share.
#pragma once
#include "platform/base/unknown.h"
