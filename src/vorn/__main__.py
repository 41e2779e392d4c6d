from vorn.demo import main

main()
