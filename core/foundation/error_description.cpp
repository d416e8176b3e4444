#include "foundation/error_description.h"

#include "foundation/decoding_error.h"
#include "foundation/quarlo_error.h"
#include "platform/url_error.h"

namespace QuarloCore {

std::string errorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QuarloError& e) {
        return e.description();
    } catch (const UrlError& e) {
        // Words, not the code and the resolver's detail: those go to the logs.
        return userDescription(e.code());
    } catch (const DecodingError& e) {
        return "The data cannot be read: " + e.description();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace QuarloCore
