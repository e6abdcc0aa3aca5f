// Defines CORVOS2_ADDRESS_SANITIZER in a build with AddressSanitizer (the
// sanitizer build instruments for addresses and undefined behaviour
// together): its runtime reserves terabytes of address space, serves
// operator new itself and keeps descriptors of its own, so tests that limit
// those skip there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define CORVOS2_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVOS2_ADDRESS_SANITIZER 1
#endif
#endif
