// runSpawned now lives in platform/task_group.h.
#pragma once

#include "platform/task_group.h"
