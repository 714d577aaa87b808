#include "core/app_texts.h"
