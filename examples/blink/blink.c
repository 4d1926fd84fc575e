/* Blinks the LED on PC13 of an STM32F103 board ("Blue Pill"), without a
 * vendor library or a C library. After reset the chip runs from its 8 MHz
 * internal oscillator, which is all a blink needs, so no clock set-up. */

#include <stdint.h>

#define REG(address) (*(volatile uint32_t *)(address))

#define RCC_APB2ENR REG(0x40021018u)
#define GPIOC_CRH   REG(0x40011004u)
#define GPIOC_ODR   REG(0x4001100Cu)

#define RCC_APB2ENR_IOPCEN (1u << 4)
#define PC13 13u
/* Port configuration nibble: CNF 00 (push-pull), MODE 10 (output, 2 MHz). */
#define CRH_SHIFT_PC13 ((PC13 - 8u) * 4u)
#define CRH_OUTPUT_2MHZ_PUSH_PULL 0x2u

/* About a quarter of a second at 8 MHz. */
#define DELAY_LOOPS 200000u

extern uint32_t _stack_top[]; /* from blink.ld: the end of RAM */

void reset_handler(void);
void fault_handler(void);

/* The Cortex-M3 reads the initial stack pointer and the reset handler from
 * the first two words of flash, which the boot loader maps at address 0. */
struct VectorTable {
    uint32_t *initial_stack_pointer;
    void (*reset)(void);
    void (*nmi)(void);
    void (*hard_fault)(void);
};

__attribute__((section(".vectors"), used))
static const struct VectorTable vector_table = {
    _stack_top,
    reset_handler,
    fault_handler,
    fault_handler,
};

static void delay(uint32_t loops)
{
    for (volatile uint32_t i = 0; i < loops; ++i) {
    }
}

void reset_handler(void)
{
    RCC_APB2ENR |= RCC_APB2ENR_IOPCEN;
    GPIOC_CRH = (GPIOC_CRH & ~(0xFu << CRH_SHIFT_PC13))
              | (CRH_OUTPUT_2MHZ_PUSH_PULL << CRH_SHIFT_PC13);
    for (;;) {
        GPIOC_ODR ^= 1u << PC13; /* the Blue Pill's LED lights while PC13 is low */
        delay(DELAY_LOOPS);
    }
}

void fault_handler(void)
{
    for (;;) {
    }
}
