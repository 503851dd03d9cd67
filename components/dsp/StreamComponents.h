#pragma once
// Factory registration of the stream components: arithmetic and comparison, oscillators,
// envelopes, biquad filters, kind converters, host streams and the test components.
void RegisterStreamComponents();
