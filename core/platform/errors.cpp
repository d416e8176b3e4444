#include "platform/errors.h"

#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/system/system_error.hpp>

namespace QuarloCore {

namespace asio = boost::asio;

namespace {

bool isAsioCancellation(const boost::system::error_code& code) {
    return code == asio::error::operation_aborted || code == asio::experimental::error::channel_cancelled;
}

} // namespace

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const boost::system::system_error& e) {
        return isAsioCancellation(e.code());
    } catch (const asio::multiple_exceptions& e) {
        return isCancellation(e.first_exception());
    } catch (...) {
        return false;
    }
}

void rethrowTranslated(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        if (isAsioCancellation(e.code())) throw CancellationError();
        throw;
    } catch (const asio::multiple_exceptions& e) {
        rethrowTranslated(e.first_exception());
    }
}

} // namespace QuarloCore
