#pragma once

namespace varnel::frontend {

// Registers the fonts and images compiled into the program. The resources live in a static
// library, so nothing would pull them into the executable without this call; calling it
// again does nothing.
void ensureResources();

}  // namespace varnel::frontend
