#include "platform/link.h"

#include "platform/serial_link.h"

namespace tallix {

std::unique_ptr<Link> make_system_link() { return std::make_unique<SerialLink>(); }

}  // namespace tallix
