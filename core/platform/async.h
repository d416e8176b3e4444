// Structured concurrency on Asio coroutines: the core thread pool, cancellable tasks, task
// groups, streams and the continuous clock. Each concern has its own header; this one gathers them.
#pragma once

#include "platform/async_stream.h"
#include "platform/clock.h"
#include "platform/continuous_timer.h"
#include "platform/coroutine.h"
#include "platform/errors.h"
#include "platform/task_group.h"
#include "platform/tasks.h"
