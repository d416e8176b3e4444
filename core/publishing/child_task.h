// ChildTask now lives in platform/child_task.h.
#pragma once

#include "platform/child_task.h"
