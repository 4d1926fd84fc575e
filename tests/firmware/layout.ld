/* A firmware layout with every kind of placement a linker gives: a first
 * stage at the flash base whose vector table hands over to an application
 * with its own vector table 16 KiB in, initialised data stored in flash and
 * copied to RAM, zeroed data, a section linked and loaded in RAM, a table
 * after an alignment gap, and option bytes. */
MEMORY
{
    FLASH  (rx)  : ORIGIN = 0x08000000, LENGTH = 64K
    RAM    (rwx) : ORIGIN = 0x20000000, LENGTH = 20K
    OPTION (r)   : ORIGIN = 0x1FFFF800, LENGTH = 16
}

ENTRY(boot_handler)

SECTIONS
{
    .boot : { KEEP(*(.boot_vectors)) *(.boot_text*) } > FLASH

    .isr_vector ORIGIN(FLASH) + 16K : { KEEP(*(.isr_vector)) } > FLASH
    .text : { *(.text*) *(.rodata*) } > FLASH
    /* The gap before it lies in the segment's file bytes but in no section. */
    .lookup ALIGN(256) : { KEEP(*(.lookup)) } > FLASH

    .data : { _data_start = .; *(.data*) _data_end = .; } > RAM AT > FLASH
    _data_load = LOADADDR(.data);
    .ram_buffer : { KEEP(*(.ram_buffer)) } > RAM AT > RAM
    .bss (NOLOAD) : { _bss_start = .; *(.bss*) *(COMMON) _bss_end = .; } > RAM

    .option_bytes : { KEEP(*(.option_bytes)) } > OPTION

    _stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
