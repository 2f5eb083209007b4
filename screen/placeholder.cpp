// Placeholder until the layer's code arrives; delete when adding real files.
