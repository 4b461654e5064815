// Finding an accessibility bus without starting one.
#pragma once

#include <string>
#include <string_view>

namespace win31::a11y::detail {

// AT_SPI_BUS_ADDRESS, then the X root window's AT_SPI_BUS (only when Xlib is already
// mapped, as it is under the X11 presenter), then an owner of org.a11y.Bus on the session
// bus.  Asking the session bus for the name's owner never activates it.
bool AccessibilityBusFound();

// Whether `name` has an owner on the bus at `address` (a D-Bus address list: unix:path= or
// unix:abstract=); false when the bus cannot be reached or does not answer within a second.
bool BusHasOwner(std::string_view address, std::string_view name);

}  // namespace win31::a11y::detail
