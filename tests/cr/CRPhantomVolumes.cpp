// The CR phantoms' volumes of the test programs, compiled optimised
// (feln_test_generators; CRPhantoms.h).

#include "tests/cr/CRPhantoms.h"

#ifndef FELN_CR_PHANTOM_VOLUMES_APART
#error "A program that builds this source defines FELN_CR_PHANTOM_VOLUMES_APART"
#endif

namespace crtest
{
template std::unique_ptr<felnAcquisition> makeVolume<ShellPhantom>(std::uint16_t, std::uint16_t, std::uint16_t, double,
                                                                   double, double, ShellPhantom);
template std::unique_ptr<felnAcquisition> makeVolume<HeadPhantom>(std::uint16_t, std::uint16_t, std::uint16_t, double,
                                                                  double, double, HeadPhantom);
} // namespace crtest
