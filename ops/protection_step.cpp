#include "ops/protection_step.h"

#include "common/records.h"
#include "common/result.h"
#include "ops/write_protection.h"

int check_write_protection(PortHandle port, const Chip& chip)
{
    if (!settings.erase_as_needed)
        return kResultOk;
    return check_units_unprotected(port, chip);
}
