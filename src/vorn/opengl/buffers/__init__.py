"""GL buffer objects: vertex, index, uniform, frame and pixel buffers, and the pick target."""
