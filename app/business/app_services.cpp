/*
 * Keeps the application's services in one cell that starts out null, so reading them before
 * provideServices has run throws.
 */
#include "app/business/app_services.h"

#include <stdexcept>

namespace quorvane::app {

const cells::StateProvider<std::shared_ptr<const AppServices>> appServicesProvider(
    [] { return std::shared_ptr<const AppServices>(); });

const AppServices& appServices(cells::Store& store) {
    const auto& services = store.read(appServicesProvider);
    if (!services)
        throw std::logic_error("The application's services were not provided to the cell store");
    return *services;
}

void provideServices(cells::Store& store, std::shared_ptr<const AppServices> services) {
    // The other services are not checked, so code using them must handle null itself, as
    // setUpAccountSession does for credentials.
    if (!services || !services->preferences || !services->clock)
        throw std::logic_error("The application's services need at least a preference store and a clock");
    store.set(appServicesProvider, std::move(services));
}

} // namespace quorvane::app
