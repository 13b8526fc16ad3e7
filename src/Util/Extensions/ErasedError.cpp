/*
 * Turns an exception pointer of unknown type into an ErasedError by rethrowing it and catching it
 * by type, the most specific type first.
 */
#include "Util/Extensions/ErasedError.hpp"

#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace vx {

ErasedError ErasedError::fromException(std::exception_ptr exception) {
    // Rethrowing a null exception_ptr is undefined behaviour, so an empty pointer is refused
    // before the rethrow.
    if (!exception) {
        throw std::invalid_argument("ErasedError::fromException needs an exception");
    }
    try {
        std::rethrow_exception(exception);
    } catch (const ErasedError& error) {
        return error;
    } catch (const CustomError& error) {
        return ErasedError(exception, error.errorDomain(), error.errorCode(), error.what());
    } catch (const std::system_error& error) {
        return ErasedError(exception, error.code().category().name(), error.code().value(), error.what());
    } catch (const std::exception& error) {
        return ErasedError(exception, demangledTypeName(typeid(error)), 1, error.what());
    } catch (...) {
        return ErasedError(exception, "unknown", 1, "unknown error");
    }
}

}  // namespace vx
