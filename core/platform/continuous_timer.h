// A cancellable timer on the continuous clock.
#pragma once

#include "platform/clock.h"

#include <boost/asio/basic_waitable_timer.hpp>

namespace QuarloCore {

using ContinuousTimer = boost::asio::basic_waitable_timer<ContinuousClock>;

} // namespace QuarloCore
