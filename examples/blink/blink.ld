/* STM32F103C8: 64 KiB of flash at 0x08000000, 20 KiB of RAM at 0x20000000. */
MEMORY
{
    FLASH (rx)  : ORIGIN = 0x08000000, LENGTH = 64K
    RAM   (rwx) : ORIGIN = 0x20000000, LENGTH = 20K
}

ENTRY(reset_handler)

SECTIONS
{
    .text :
    {
        KEEP(*(.vectors))   /* must come first: the core boots from it */
        *(.text*)
        *(.rodata*)
    } > FLASH

    /* There is no start-up code to copy initialised data or clear .bss:
     * a variable outside a function must fail the link, not run wrong. */
    .data : { *(.data*) } > RAM AT > FLASH
    .bss  : { *(.bss*) *(COMMON) } > RAM
    ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0,
           "blink has no start-up code for initialised or zeroed variables")

    _stack_top = ORIGIN(RAM) + LENGTH(RAM);
}
