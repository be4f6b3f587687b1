#pragma once

namespace kestrix {

// Has every allocation of a megabyte or more mapped on its own, so freeing it gives its pages back to
// the system at once, wherever it is freed. glibc otherwise raises that threshold each time a mapped
// block is freed (up to 32 MiB): after one large image, blocks below it (stripes, decoded pieces, a
// payload) came from its heaps and stayed with the process when freed (481 MB after one 10000 x 10000
// image, 99 MB once trimmed). A heap's free top goes back once it passes 8 MiB. A process calls it
// once, at start-up, before its threads.
void returnLargeFreesToTheSystem();

} // namespace kestrix
