#pragma once
// Factory registration of the stream components: arithmetic and comparison, oscillators,
// envelopes, biquad filters, kind converters, delay, pitch, capture, wave components, host
// streams and the test components.
void RegisterStreamComponents();
