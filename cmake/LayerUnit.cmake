# Writes the copy of a layer's source that the layer compiles (see
# orvane2_layer in Layers.cmake), read-only: the source is where to edit.
#   cmake -DSOURCE=<file> -DUNIT=<copy> -P LayerUnit.cmake
file(REMOVE ${UNIT})
file(COPY_FILE ${SOURCE} ${UNIT})
file(CHMOD ${UNIT} PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
