// The waits for a device that resets itself: after READOUT UNPROTECT, which
// must end with the boot loader answering again, and after a write
// protection change, whose own reset is given its full 5 s before the tries.
// A case named *_waited_out sits out the 80-s wait, and is started first.

#include "tests/e2e/cases.h"

namespace {

const std::string kPortGone =
    "The port went away: the adapter was unplugged, or the network server closed the connection.\n";

}   // namespace

std::vector<Case> wait_cases()
{
    return {
        // The device erases and resets itself after the unlock, and never
        // answers again: the lone 0x7F a second for 80 s, then the tries,
        // then "failed." with a line that does not blame readout protection.
        {.name = "unlock_of_a_device_that_never_answers_again_waited_out",
         .side = Side::native_only,
         .sim_options = {"--fault", "silent-after-reset"},
         .runs = {{.args = {"-p<port>", "-u"},
                   .status = 4,
                   .err = std::string(kBootOk) + "Unlock device...<dots>" + kFailed +
                          "The device did not answer for 80 s, nor after a reset: the flash may be erased.\n",
                   .wait_dots = true}},
         .events = {.in_order = {"unprotect", "reset", "fault silent-after-reset"}}},
        // A G07x boot loader V11.3 that a reset strands on its now empty
        // flash (AN2606), and that did not reset itself (its NACK to the
        // second 0x7F after the erase, a second later): no reset at all, and
        // a line asks for a power cycle. -u reads its ID byte first, since
        // V11.4 does not have the limitation.
        {.name = "unlock_of_a_stranding_boot_loader_that_did_not_reset_itself",
         .sim_options = {"--part", "G0", "--loader-id", "0xB3", "--fault", "no-self-reset"},
         .runs = {{.args = {"-p<port>", "-u"},
                   .status = 4,
                   .err = std::string(kBootOk) + "Unlock device..." + kFailed +
                          "The boot loader did not reset itself after READOUT UNPROTECT, so the cleared "
                          "protection is not in force yet.\n"
                          "On this part boot loader V11.3 (ID 0xB3) does not start again after a reset while the "
                          "flash is empty (AN2606), so none was tried: switch the device off and on, then run "
                          "again.\n"}},
         .events = {.in_order = {"cmd 0x02", "read 0x1FFF6FFB 4", "unprotect", "fault no-self-reset", "nack"}}},
        // The device resets itself after WRITE UNPROTECT and listens 4.5 s
        // later: the poll at the fifth second finds it.
        {.name = "write_unprotect_of_a_device_back_after_4_5_s",
         .sim_options = {"--part", "F1", "--write-protected", "0", "--startup-ms", "4500"},
         .runs = {{.args = {"-p<port>", "--write-unprotect"},
                   .status = 0,
                   .err = std::string(kBootOk) + "Removing write protection...OK.\n"}},
         .events = {.in_order = {"write-unprotect", "reset", "sync-while-starting", "sync"}}},
        // The line goes as the device resets itself after the change.
        {.name = "write_unprotect_whose_line_goes_at_the_reset",
         .side = Side::native_only,
         .sim_options = {"--part", "F1", "--fault", "hangup-at-self-reset"},
         .runs = {{.args = {"-p<port>", "--write-unprotect"},
                   .status = 4,
                   .err = std::string(kBootOk) + "Removing write protection...OK.\n" + kPortGone}},
         .events = {.in_order = {"write-unprotect", "fault hangup-at-self-reset"}}},
        // Refused after the flash-size register was read: not readout
        // protection, and no advice to run -u, which erases the flash.
        {.name = "refused_write_unprotect_after_an_answered_read",
         .sim_options = {"--part", "F1", "--fault", "nack-at=write-unprotect"},
         .runs = {{.args = {"-p<port>", "--write-unprotect"},
                   .status = 4,
                   .err = std::string(kBootOk) + "Removing write protection..." + kFailed +
                          "The boot loader refused WRITE UNPROTECT, though it took READ MEMORY or WRITE MEMORY in "
                          "this run, which it would not under readout protection.\n"}},
         .events = {.in_order = {"read 0x1FFFF7E0 2", "nack nack-at=write-unprotect:1"}}},
    };
}
