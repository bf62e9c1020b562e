// Writes the saturation curve table (see ShapeTable.cpp for how each curve is built):
//   orvane2-shapegen [output file]   (default: standard output)
#include "platform/media/OutputFile.h"
#include "tools/TableGeneratorMain.h"
#include "tools/orvane2-shapegen/ShapeTable.h"

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    return ov25::tools::writeGeneratedTable(argc, argv, "the curve table", ov25::shapegen::shapeTableSource,
                                            "usage: orvane2-shapegen [output file]   (default: standard output)\n");
}
