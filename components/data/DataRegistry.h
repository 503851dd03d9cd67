// Registration of the data and logic components with the component factory.
#pragma once

// Registers every class of this family with the factory (idempotent). The factory makes
// these types only once this has run.
void RegisterDataComponents();

// The type ids this family registers (for listings and tests).
const short* DataComponentTypeIds(int* count);
