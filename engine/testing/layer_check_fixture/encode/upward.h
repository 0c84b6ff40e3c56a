// Copyright the Velmora authors.
// A file of a lower layer that includes a higher one: the layer check must refuse it.
#include "engine/output/output_thread.h"
