// The CR phantoms' volumes of the test programs, compiled optimised
// (feln_cr_phantom_volumes; CRPhantoms.h).

#include "tests/cr/CRPhantoms.h"

namespace crtest
{
template std::unique_ptr<felnAcquisition> makeVolume<ShellPhantom>(std::uint16_t, std::uint16_t, std::uint16_t, double,
                                                                   double, double, ShellPhantom);
template std::unique_ptr<felnAcquisition> makeVolume<HeadPhantom>(std::uint16_t, std::uint16_t, std::uint16_t, double,
                                                                  double, double, HeadPhantom);
} // namespace crtest
