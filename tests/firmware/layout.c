/* The program of layout.ld: never run, only linked so that each of its
 * sections is where a real build puts it. */

#include <stdint.h>

#define VTOR (*(volatile uint32_t *)0xE000ED08u)

extern uint32_t _stack_top[], _data_start[], _data_end[], _data_load[], _bss_start[], _bss_end[];

void boot_handler(void);
void reset_handler(void);

typedef void (*Handler)(void);

__attribute__((section(".boot_vectors"), used))
static const Handler boot_vectors[2] = {(Handler)_stack_top, boot_handler};

__attribute__((section(".isr_vector"), used))
static const Handler app_vectors[4] = {(Handler)_stack_top, reset_handler, reset_handler, reset_handler};

volatile uint32_t counter = 0x12345678u;
uint8_t pattern[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
uint32_t zeroed[32];

__attribute__((section(".ram_buffer"), used))
uint8_t ram_buffer[16] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00};

__attribute__((section(".lookup"), used))
const uint16_t lookup[8] = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606, 0x0707, 0x0808};

/* STM32F1 option bytes: readout protection off (0xA5 and its complement),
 * the user byte and data bytes left erased, no write protection. */
__attribute__((section(".option_bytes"), used))
const uint8_t option_bytes[16] = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                  0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

__attribute__((section(".boot_text")))
void boot_handler(void)
{
    VTOR = (uint32_t)app_vectors;
    app_vectors[1]();
}

void reset_handler(void)
{
    for (uint32_t *from = _data_load, *to = _data_start; to < _data_end;)
        *to++ = *from++;
    for (uint32_t *to = _bss_start; to < _bss_end;)
        *to++ = 0;
    for (;;)
        counter += pattern[counter % 24u] + lookup[counter % 8u] + ram_buffer[counter % 16u] + zeroed[counter % 32u];
}
