#pragma once

// The extraction's vocabulary: the copied item and the outcome of one extraction.
#include "PasteboardInteraction/PasteboardChangeCount.hpp"
#include "PasteboardInteraction/PasteboardExtractorExtracted.hpp"
#include "PasteboardInteraction/PasteboardExtractorItem.hpp"
