// Linking is the test; running only proves the program starts.
int main() { return 0; }
