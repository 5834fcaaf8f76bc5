// The phantoms' generators of the test programs, in a source of their own so
// that they can be compiled optimised (feln_test_generators).

#include "RegistrationPhantoms.h"

#ifndef FELN_PHANTOM_SAMPLING_APART
#error "A program that builds this source defines FELN_PHANTOM_SAMPLING_APART"
#endif

#define FELN_PHANTOM_SAMPLING
#include "RegistrationPhantomSampling.h"
